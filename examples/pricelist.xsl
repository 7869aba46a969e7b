<?xml version="1.0" encoding="UTF-8"?>
<!-- The catalog as an HTML price list in one currency, cheapest first. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:p="urn:example:pricing" exclude-result-prefixes="p">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>
  <xsl:param name="currency" select="'EUR'"/>
  <xsl:param name="title" select="'Price list'"/>
  <xsl:template match="/catalog">
    <html>
      <head><title><xsl:value-of select="$title"/></title></head>
      <body>
        <h1><xsl:value-of select="$title"/> (<xsl:value-of select="$currency"/>)</h1>
        <table>
          <xsl:for-each select="item[p:price/@currency = $currency]">
            <xsl:sort select="p:price" data-type="number"/>
            <tr><td><xsl:value-of select="name"/></td><td><xsl:value-of select="p:price"/></td></tr>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
